import { describe, expect, it } from "vitest";
import type { DeviceEntry, DeviceState } from "../device/types";
import {
  allReadySelected,
  initialWorkspaceState,
  workspaceReducer,
  type WorkspaceAction,
  type WorkspaceState,
} from "./state";

const tv = (serial: string, state: DeviceState = "device", model?: string): DeviceEntry => ({
  serial,
  transport: "tcp",
  state,
  model,
});
const run = (actions: WorkspaceAction[], from: WorkspaceState = initialWorkspaceState()) =>
  actions.reduce(workspaceReducer, from);
const listed = (...devices: DeviceEntry[]): WorkspaceAction => ({ type: "devicesListed", devices });

describe("workspace reducer", () => {
  it.each([
    [
      "first ready TV of a first list becomes active",
      [listed(tv("A", "offline"), tv("B"), tv("C"))],
      ["A", "B", "C"],
      "B",
      [],
    ],
    [
      "a shorter list keeps the missing TVs and updates the others in place",
      [listed(tv("A"), tv("B")), listed(tv("B", "offline"))],
      ["A", "B"],
      "A",
      [],
    ],
    ["new TVs are appended in the listed order", [listed(tv("A")), listed(tv("C"), tv("B"))], ["A", "C", "B"], "A", []],
    [
      "a connected ready TV keeps the old active TV",
      [listed(tv("A")), { type: "deviceConnected", device: tv("B") }],
      ["A", "B"],
      "A",
      [],
    ],
    [
      "with no active TV the connected TV becomes active even when it is not the first ready one",
      [listed(tv("A", "unauthorized")), { type: "deviceConnected", device: tv("B") }],
      ["A", "B"],
      "B",
      [],
    ],
    [
      "a connected known serial moves to the end",
      [listed(tv("A"), tv("B")), { type: "deviceConnected", device: tv("A", "device", "M") }],
      ["B", "A"],
      "A",
      [],
    ],
    [
      "a connected TV that is not ready does not become active",
      [{ type: "deviceConnected", device: tv("A", "unauthorized") }],
      ["A"],
      null,
      [],
    ],
    [
      "activate ignores an unauthorized TV",
      [listed(tv("A"), tv("B", "unauthorized")), { type: "activate", serial: "B" }],
      ["A", "B"],
      "A",
      [],
    ],
    [
      "activate moves to a ready TV",
      [listed(tv("A"), tv("B")), { type: "activate", serial: "B" }],
      ["A", "B"],
      "B",
      [],
    ],
    [
      "toggleSelected ignores an unauthorized TV",
      [listed(tv("A"), tv("B", "unauthorized")), { type: "toggleSelected", serial: "B" }],
      ["A", "B"],
      "A",
      [],
    ],
    [
      "a chosen TV that went offline can still be taken out",
      [
        listed(tv("A"), tv("B")),
        { type: "toggleSelected", serial: "B" },
        listed(tv("B", "offline")),
        { type: "toggleSelected", serial: "B" },
      ],
      ["A", "B"],
      "A",
      [],
    ],
    [
      "removing the active TV makes the first ready TV of the rest active",
      [
        listed(tv("A"), tv("B", "offline"), tv("C")),
        { type: "toggleSelected", serial: "A" },
        { type: "deviceRemoved", serial: "A" },
      ],
      ["B", "C"],
      "C",
      [],
    ],
    [
      "removing the last TV leaves none active",
      [listed(tv("A")), { type: "deviceRemoved", serial: "A" }],
      [],
      null,
      [],
    ],
    [
      "an active TV that went offline stays active",
      [listed(tv("A"), tv("B")), listed(tv("A", "offline"))],
      ["A", "B"],
      "A",
      [],
    ],
    [
      "selectAll takes the ready TVs in list order and off empties",
      [
        listed(tv("A"), tv("B", "offline"), tv("C")),
        { type: "toggleSelected", serial: "C" },
        { type: "selectAll", on: true },
      ],
      ["A", "B", "C"],
      "A",
      ["A", "C"],
    ],
  ] as [string, WorkspaceAction[], string[], string | null, string[]][])(
    "%s",
    (_name, actions, devices, active, selected) => {
      const s = run(actions);
      expect(s.devices.map((d) => d.serial)).toEqual(devices);
      expect(s.active).toBe(active);
      expect(s.selected).toEqual(selected);
    },
  );

  it("switching to multi with an empty selection selects exactly the active TV; back to single keeps it", () => {
    const multi = run([listed(tv("A"), tv("B")), { type: "activate", serial: "B" }, { type: "mode", mode: "multi" }]);
    expect(multi.selected).toEqual(["B"]);
    const single = run(
      [
        { type: "toggleSelected", serial: "A" },
        { type: "mode", mode: "single" },
      ],
      multi,
    );
    expect(single).toMatchObject({ mode: "single", selected: ["B", "A"] });
    expect(run([{ type: "mode", mode: "multi" }], single).selected).toEqual(["B", "A"]);
    expect(run([{ type: "mode", mode: "multi" }]).selected).toEqual([]);
  });

  it("a shorter list updates the state of a kept TV and reset forgets everything", () => {
    const s = run([
      listed(tv("A"), tv("B", "device", "Old")),
      { type: "tab", tab: "install" },
      listed(tv("B", "offline", "X")),
    ]);
    expect(s.devices[1]).toEqual(tv("B", "offline", "X"));
    expect(run([listed(tv("B", "offline"))], s).devices[1]).toEqual(tv("B", "offline", "X"));
    expect(run([{ type: "reset" }], s)).toEqual(initialWorkspaceState());
  });

  it.each([
    ["no ready TV", [listed(tv("A", "offline"))], false],
    ["every ready TV chosen", [listed(tv("A"), tv("B")), { type: "selectAll", on: true }], true],
    [
      "a chosen offline TV does not stand in for an unchosen ready one",
      [
        listed(tv("A"), tv("B"), tv("C")),
        { type: "toggleSelected", serial: "A" },
        { type: "toggleSelected", serial: "C" },
        listed(tv("C", "offline")),
      ],
      false,
    ],
    [
      "every ready TV chosen beside a chosen TV that went offline",
      [listed(tv("A"), tv("C")), { type: "selectAll", on: true }, listed(tv("C", "offline"))],
      true,
    ],
  ] as [string, WorkspaceAction[], boolean][])("select-all ticked: %s", (_n, actions, ticked) => {
    expect(allReadySelected(run(actions))).toBe(ticked);
  });
});
