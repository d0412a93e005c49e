import { render } from "preact";
import "./fonts.css";
import { App } from "./App";

render(<App />, document.getElementById("root")!);
