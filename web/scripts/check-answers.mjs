// Checks answers and event payloads recorded from the back end against the
// page's own types in src/lib/commands.ts.
//
//   node scripts/check-answers.mjs SAMPLES.json
//
// SAMPLES.json: {"answers": [{"command", "ok", "value" | "error"}], "events": [{"event", "payload"}]}.
// Every command and event of the page's tables needs at least one sample, every
// command that can succeed at least one answer, every key of the page's types
// has to appear in some sample, and nothing outside the tables may appear.
// Objects of the page's types are exact: a key the type lacks fails as surely
// as a key the answer lacks. Exits 1 when anything is amiss.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import Ajv from "ajv";
import { createGenerator } from "ts-json-schema-generator";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const samplesPath = process.argv[2];
if (!samplesPath) {
  console.error("usage: node scripts/check-answers.mjs SAMPLES.json");
  process.exit(2);
}
const samples = JSON.parse(readFileSync(samplesPath, "utf8"));

const generator = createGenerator({
  path: join(web, "src/lib/commands.ts"),
  tsconfig: join(web, "tsconfig.json"),
  expose: "export",
  topRef: true,
  jsDoc: "none",
  additionalProperties: false,
  skipTypeCheck: true,
});
const ajv = new Ajv({ allErrors: true });

/** The table type's entries, each with its schema and a validator. */
function table(typeName) {
  const schema = generator.createSchema(typeName);
  const entries = new Map();
  for (const [name, entry] of Object.entries(schema.definitions[typeName].properties)) {
    entries.set(name, {
      schema: entry,
      definitions: schema.definitions,
      validate: ajv.compile({ ...entry, definitions: schema.definitions }),
    });
  }
  return entries;
}

// "Type.key" for every key of every named object type that a table reaches, and
// the keys that some sample really carried: an optional key that no sample
// carries would let a renamed key pass unseen.
const keysOfTypes = new Set();
const keysSeen = new Set();
const definitionOf = (ref) => decodeURIComponent(ref.replace(/^#\/definitions\//, ""));

function collectKeys(schema, definitions, visited = new Set()) {
  if (!schema || typeof schema !== "object") return;
  if (schema.$ref) {
    const name = definitionOf(schema.$ref);
    if (visited.has(name)) return;
    visited.add(name);
    const target = definitions[name];
    for (const key of Object.keys(target.properties ?? {})) keysOfTypes.add(`${name}.${key}`);
    collectKeys(target, definitions, visited);
    return;
  }
  for (const part of [schema.items, ...(schema.anyOf ?? []), ...Object.values(schema.properties ?? {})])
    collectKeys(part, definitions, visited);
}

function markKeys(schema, definitions, value, typeName = null) {
  if (!schema || typeof schema !== "object") return;
  if (schema.$ref) {
    const name = definitionOf(schema.$ref);
    markKeys(definitions[name], definitions, value, name);
    return;
  }
  for (const alternative of schema.anyOf ?? []) markKeys(alternative, definitions, value);
  if (Array.isArray(value) && schema.items) for (const item of value) markKeys(schema.items, definitions, item);
  if (value && typeof value === "object" && !Array.isArray(value) && schema.properties) {
    for (const [key, part] of Object.entries(schema.properties)) {
      if (!(key in value)) continue;
      if (typeName) keysSeen.add(`${typeName}.${key}`);
      markKeys(part, definitions, value[key]);
    }
  }
}

const answers = table("CommandAnswers");
const events = table("EventPayloads");
const unsupported = new Set(generator.createSchema("UnsupportedCommand").definitions.UnsupportedCommand.enum);
for (const entries of [answers, events])
  for (const { schema, definitions } of entries.values()) collectKeys(schema, definitions);

const faults = [];
const shown = (value) => {
  const text = JSON.stringify(value);
  return text.length > 400 ? `${text.slice(0, 400)}…` : text;
};
const errorLines = (errors) =>
  errors.map(
    (e) =>
      `    at ${e.instancePath || "/"}: ${e.message}${e.keyword === "additionalProperties" ? ` "${e.params.additionalProperty}"` : ""}`,
  );

function check(kind, entries, name, value) {
  const { schema, definitions, validate } = entries.get(name);
  if (!validate(value))
    faults.push(
      [`${kind} ${name} does not match the page's type: ${shown(value)}`, ...errorLines(validate.errors)].join("\n"),
    );
  markKeys(schema, definitions, value);
}

const answered = new Map();
for (const sample of samples.answers ?? []) {
  const { command } = sample;
  const count = answered.get(command) ?? { ok: 0, failed: 0 };
  answered.set(command, count);
  if (!answers.has(command) && !unsupported.has(command)) {
    faults.push(`command ${command} is not in the page's table of answers`);
    continue;
  }
  if (!sample.ok) {
    count.failed++;
    if (typeof sample.error !== "string")
      faults.push(`command ${command} failed with a value that is not a text: ${shown(sample.error)}`);
    continue;
  }
  count.ok++;
  if (unsupported.has(command))
    faults.push(`command ${command} answered although the page counts it unsupported: ${shown(sample.value)}`);
  else check("the answer of", answers, command, sample.value);
}
for (const command of answers.keys()) {
  if (!answered.get(command)?.ok) faults.push(`command ${command} has no answer to check`);
}
for (const command of unsupported) {
  if (!answered.has(command)) faults.push(`command ${command} was never called`);
}

const sent = new Map();
for (const { event, payload } of samples.events ?? []) {
  sent.set(event, (sent.get(event) ?? 0) + 1);
  if (!events.has(event)) faults.push(`event ${event} is not in the page's table of events`);
  else check("the payload of", events, event, payload);
}
for (const event of events.keys()) {
  if (!sent.has(event)) faults.push(`event ${event} was never sent`);
}

for (const key of keysOfTypes) {
  if (!keysSeen.has(key)) faults.push(`no sample carries ${key}`);
}

for (const [command, { ok, failed }] of [...answered].sort())
  console.log(`${command}: ${ok} answers, ${failed} failures`);
for (const [event, count] of [...sent].sort()) console.log(`${event}: ${count} payloads`);
if (faults.length > 0) {
  console.error(faults.join("\n"));
  process.exit(1);
}
console.log(
  `every answer and payload matches the page's types (${answers.size + unsupported.size} commands, ${events.size} events)`,
);
