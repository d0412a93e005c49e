import { describe, expect, it } from "vitest";
import { codeDigits, isIpv4, isPairingCode, parseConnectAddress, parseDialogAddress } from "./address";

describe("IPv4 text", () => {
  it.each([
    ["0.0.0.0", true],
    ["255.255.255.255", true],
    ["192.168.1.7", true],
    ["10.0.0.256", false],
    ["10.0.0", false],
    ["10.0.0.7.1", false],
    ["1000.0.0.1", false],
    ["10.0.0.x", false],
    ["", false],
  ])("%s -> %s", (text, ok) => expect(isIpv4(text)).toBe(ok));
});

describe("connect-by-IP address", () => {
  it.each([
    ["10.0.0.7", { ip: "10.0.0.7", port: 5555 }],
    ["10.0.0.7:5037", { ip: "10.0.0.7", port: 5037 }],
    ["  10.0.0.7:1  ", { ip: "10.0.0.7", port: 1 }],
    ["10.0.0.7:65535", { ip: "10.0.0.7", port: 65535 }],
    ["10.0.0.7:0", null],
    ["10.0.0.7:65536", null],
    ["10.0.0.7:123456", null],
    ["10.0.0.7:", null],
    ["10.0.0.256", null],
    ["10.0.0.7:80:1", null],
    ["", null],
  ])("%j -> %j", (text, want) => expect(parseConnectAddress(text)).toEqual(want));
});

describe("pairing-dialog address", () => {
  it.each([
    ["192.168.1.7:37145", { ip: "192.168.1.7", port: 37145 }],
    [" 192.168.1.7:37145\t", { ip: "192.168.1.7", port: 37145 }],
    ["192.168.1.7", null],
    ["192.168.1.7:", null],
    ["192.168.1.7:0", null],
    ["192.168.1.7:70000", null],
    ["192.168.1.300:5555", null],
    ["192.168.1.7:80:1", null],
    ["tv.local:5555", null],
  ])("%j -> %j", (text, want) => expect(parseDialogAddress(text)).toEqual(want));
});

describe("pairing code", () => {
  it.each([
    ["907158", "907158", true],
    ["90a71b58", "907158", true],
    ["907 158 22", "907158", true],
    ["12ab", "12", false],
    ["", "", false],
  ])("%j keeps %j", (typed, kept, six) => {
    expect(codeDigits(typed)).toBe(kept);
    expect(isPairingCode(codeDigits(typed))).toBe(six);
  });
});
