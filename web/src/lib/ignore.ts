// The catch of a command whose failure the page deliberately leaves alone.
export function ignore(): void {
  // Nothing: the page keeps what it showed.
}
