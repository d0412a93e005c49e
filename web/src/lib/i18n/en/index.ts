// The English table.
import { enDevmode } from "./devmode";
import { enPairing } from "./pairing";
import { enRoot } from "./root";
import { enRun } from "./run";
import { enUpdate } from "./update";
import { enWs } from "./ws";

export const en = { ...enRoot, ws: enWs, update: enUpdate, devmode: enDevmode, pairing: enPairing, run: enRun };
