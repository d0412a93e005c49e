import { render, screen } from "@testing-library/preact";
import { options, render as draw } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { describe, expect, it } from "vitest";
import { focusIfLost } from "./focus";
import { lazyView } from "./lazy";

const Hello = ({ name }: { name: string }) => <p>Hello {name}</p>;

describe("a view fetched when first drawn", () => {
  it("draws nothing until its code is there, then the view with its props; later mounts draw it at once", async () => {
    let fetches = 0;
    const View = lazyView(async () => {
      fetches++;
      return Hello;
    });
    const first = render(<View name="Ana" />);
    expect(first.container.textContent).toBe("");
    await screen.findByText("Hello Ana");
    first.unmount();
    const second = render(<View name="Budi" />);
    expect(second.container.textContent).toBe("Hello Budi");
    expect(fetches).toBe(1);
  });

  it("fetches again after a failed fetch, and preload shares the fetch with drawing", async () => {
    let fetches = 0;
    const View = lazyView(async () => {
      if (++fetches === 1) throw new Error("chunk missing");
      return Hello;
    });
    await expect(View.preload()).rejects.toThrow("chunk missing");
    const ready = View.preload();
    render(<View name="Citra" />);
    await ready;
    await screen.findByText("Hello Citra");
    expect(fetches).toBe(2);
  });

  it("draws the view when its code comes after the first drawing but before the effects ran", async () => {
    let arrive!: (view: typeof Hello) => void;
    const View = lazyView(() => new Promise<typeof Hello>((resolve) => (arrive = resolve)));
    const ready = View.preload();
    // The effects wait for the next frame, as in a busy window.
    const frames: (() => void)[] = [];
    const raf = options.requestAnimationFrame;
    options.requestAnimationFrame = (run) => frames.push(run);
    const root = document.createElement("div");
    try {
      draw(<View name="Dewi" />, root);
      expect(root.textContent).toBe("");
      arrive(Hello);
      await ready;
      frames.splice(0).forEach((run) => run());
      await new Promise((settle) => setTimeout(settle, 0));
      expect(root.textContent).toBe("Hello Dewi");
    } finally {
      draw(null, root);
      options.requestAnimationFrame = raf;
    }
  });

  it("draws its stand-in while the code is fetched, and the focus on it passes to the view's heading", async () => {
    let arrive!: (view: typeof Titled) => void;
    const Titled = () => {
      const heading = useRef<HTMLHeadingElement>(null);
      useLayoutEffect(() => focusIfLost(heading.current), []);
      return (
        <h1 tabIndex={-1} ref={heading}>
          Title
        </h1>
      );
    };
    const View = lazyView(
      () => new Promise<typeof Titled>((resolve) => (arrive = resolve)),
      () => <div tabIndex={-1} data-testid="pending" />,
    );
    const { container } = render(<View />);
    const pending = await screen.findByTestId("pending");
    pending.focus();
    const seen: (string | undefined)[] = [];
    const watch = new MutationObserver(() => seen.push(document.activeElement?.tagName));
    watch.observe(container, { subtree: true, childList: true });
    arrive(Titled);
    await screen.findByText("Title");
    watch.disconnect();
    expect(document.activeElement?.tagName).toBe("H1");
    expect(seen).toEqual(["H1"]);
    expect(screen.queryByTestId("pending")).toBeNull();
  });
});
