// The page's first script. It starts reading the stored session, then lets
// the engine put a first frame on the window (the page's background) before
// the rest of the page's code is fetched and run: the engine's own work for
// its first frame (its compositor and shaders) then runs beside that code
// instead of after it, and the stored session is there when the shell asks.
// A window that gets no frames (not yet shown, or hidden) starts the page after
// a short wait instead.
import { shellBridge } from "./lib/bridge";
import { readSessionAhead } from "./lib/session/store";
import { addLatinFaces } from "./lib/ui/fonts";

readSessionAhead(shellBridge());
let started = false;
const start = () => {
  if (started) return;
  started = true;
  void import("./main");
  addLatinFaces(); // while that code is fetched
};
requestAnimationFrame(start);
setTimeout(start, 100);
