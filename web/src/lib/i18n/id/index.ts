// The Indonesian table.
import type { en } from "../en";
import { idDevmode } from "./devmode";
import { idPairing } from "./pairing";
import { idRoot } from "./root";
import { idRun } from "./run";
import { idUpdate } from "./update";
import { idWs } from "./ws";

export const id: typeof en = {
  ...idRoot,
  ws: idWs,
  update: idUpdate,
  devmode: idDevmode,
  pairing: idPairing,
  run: idRun,
};
