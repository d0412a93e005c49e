/// <reference types="node" />
// Where the keyboard focus goes in the real window.
import { Key, type App } from "./rig";

/**
 * Walks the screen with Tab from the header's first control and answers every stop that lies
 * under a fixed bar (the wizard's footer, the workspace's bottom bar) or outside the window.
 */
export async function stopsUnderBars(app: App, most = 160): Promise<string[]> {
  await app.driver.executeScript(`window.scrollTo(0, 0); document.querySelector('.lang-btn').focus();`);
  const hidden: string[] = [];
  for (let i = 0; i < most; i++) {
    await app.driver.actions().sendKeys(Key.TAB).perform();
    await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
    const stop = (await app.driver.executeScript(`const a = document.activeElement;
      if (!a || a === document.body) return { end: true };
      if (a.dataset.walked) return { end: true };
      a.dataset.walked = "1";
      const what = a.tagName.toLowerCase() + ' "' + (a.innerText || a.getAttribute('aria-label') || a.type || '').trim().slice(0, 40) + '"';
      const bars = [...document.querySelectorAll('.wizard-footer, .ws-bottom')].filter(b => b.getBoundingClientRect().height > 0);
      const r = a.getBoundingClientRect();
      if (bars.some(b => b.contains(a))) return { what, under: false };
      const top = Math.min(window.innerHeight, ...bars.map(b => b.getBoundingClientRect().top));
      return { what, under: r.bottom > top + 0.5 || r.top < -0.5, at: Math.round(r.top) + '..' + Math.round(r.bottom) + ' / ' + Math.round(top) };`)) as {
      end?: boolean;
      what?: string;
      under?: boolean;
      at?: string;
    };
    if (stop.end) break;
    if (stop.under) hidden.push(`${stop.what} at ${stop.at}`);
  }
  await app.driver.executeScript(
    "for (const el of document.querySelectorAll('[data-walked]')) delete el.dataset.walked; window.scrollTo(0, 0);",
  );
  return hidden;
}

/**
 * stopsUnderBars in windows of `width` and each of `heights`, each stop named with `name` and the
 * height; the window gets its size back afterwards.
 */
export async function stopsUnderBarsAt(
  app: App,
  name: string,
  heights: number[] = [760, 900],
  width = 1100,
): Promise<string[]> {
  const inner = () =>
    app.driver.executeScript("return [window.innerWidth, window.innerHeight]") as Promise<[number, number]>;
  const [wasWidth, wasHeight] = await inner();
  const found: string[] = [];
  for (const height of heights) {
    await app.setSize(width, height);
    await app.waitFor(async () => (await inner())[1] === height, 10_000, `window height ${height}`);
    for (const stop of await stopsUnderBars(app)) found.push(`${name} ${height}: ${stop}`);
  }
  await app.setSize(wasWidth, wasHeight);
  await app.waitFor(async () => (await inner())[1] === wasHeight, 10_000, `window height ${wasHeight}`);
  return found;
}
