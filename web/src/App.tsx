export function App() {
  return <h1>Qelvo Installer</h1>;
}
