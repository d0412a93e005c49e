// The page's font in the three weights of its Latin subset, handed to the
// engine as bytes before the first screen is drawn. A face made from bytes is
// ready at once, so the first layout uses it and the engine never resolves the
// fall-back families for text that is still waiting for its font. The other
// subsets come through the stylesheet (fonts.css) and load when text needs them.
import latin400 from "@fontsource/plus-jakarta-sans/files/plus-jakarta-sans-latin-400-normal.woff2?inline";
import latin600 from "@fontsource/plus-jakarta-sans/files/plus-jakarta-sans-latin-600-normal.woff2?inline";
import latin700 from "@fontsource/plus-jakarta-sans/files/plus-jakarta-sans-latin-700-normal.woff2?inline";

const FONT_FAMILY = "Plus Jakarta Sans";

/** The code points of the Latin subset. */
const LATIN_RANGE =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";

function bytesOf(dataUrl: string): ArrayBuffer {
  return Uint8Array.from(atob(dataUrl.slice(dataUrl.indexOf(",") + 1)), (c) => c.charCodeAt(0)).buffer;
}

/** Adds the Latin faces to the document's fonts; does nothing where the engine has no font API. */
export function addLatinFaces(): void {
  if (typeof FontFace === "undefined" || !document.fonts) return;
  for (const [weight, url] of [
    ["400", latin400],
    ["600", latin600],
    ["700", latin700],
  ] as const) {
    const face = new FontFace(FONT_FAMILY, bytesOf(url), {
      weight,
      style: "normal",
      unicodeRange: LATIN_RANGE,
      display: "swap",
    });
    document.fonts.add(face);
  }
}
