import { render } from "preact";
import "./fonts.css";
import "./styles/theme.css";
import "./styles/base.css";
import "./components/components.css";
import { App } from "./App";

render(<App />, document.getElementById("root")!);
