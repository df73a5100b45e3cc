// The refill run: check phase, network phase, record phase.
#include "buffer/refill.hpp"

namespace zoplin::buffer {

void run_refill(App&, const std::string&) {}

}  // namespace zoplin::buffer
