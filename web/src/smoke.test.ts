import { describe, expect, it } from "vitest";

describe("test setup", () => {
  it("runs TypeScript tests", () => {
    const names: string[] = ["platform_info", "app_version", "network_info"];
    expect(names.map((n) => n.split("_")[0])).toEqual(["platform", "app", "network"]);
  });
});
