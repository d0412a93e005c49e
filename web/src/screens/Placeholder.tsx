// A step whose screen is not built yet: its title only, so the wizard can still be walked.
export function Placeholder({ title }: { title: string }) {
  return <section class="placeholder" data-placeholder="true"><p>{title}</p></section>;
}
