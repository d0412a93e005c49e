// A small turning ring for work in progress. Decorative: the text beside it says what runs.
export function Spinner({ size = 18 }: { size?: number }) {
  return <span class="spinner" aria-hidden="true" style={{ width: `${size}px`, height: `${size}px` }} />;
}
