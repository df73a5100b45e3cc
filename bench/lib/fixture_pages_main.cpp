// The desktop program for bench/desktop_bench.sh with a fixture page in each window in place of
// the bundle's pages: the same windows, web process and start-up, around pages of a known size.
#include "app/desktop.hpp"
#include "app/exit_signals.hpp"

int main(int argc, char** argv) {
  zoplin::app::exit_signals::install();
  zoplin::app::DesktopPages pages{
      .assets = zoplin::platform::pages::directory_assets(ZOPLIN_FIXTURE_PAGES)};
  for (auto& spec : pages.specs) spec.page = "ready.html";
  return zoplin::app::run_desktop(argc, argv, pages);
}
