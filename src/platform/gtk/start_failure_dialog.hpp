// The message a failed start shows on the desktop, where a line on standard error reaches no one
// who started the program from a launcher. Main thread, with the display open.
#pragma once

#include <string>

namespace zoplin::platform::gtk {

enum class StartFailureChoice { quit, move_store_aside };

// The dialog's title, by which the desktop tests find it.
inline constexpr const char* kStartFailureTitle = "Zoplin could not start";

// Shows the error and the data folder in a message dialog and waits for the user's answer. With
// `offer_move_aside` the dialog also offers to keep the unreadable store under another name and
// start again.
StartFailureChoice show_start_failure(const std::string& error, const std::string& data_dir,
                                      bool offer_move_aside);

}  // namespace zoplin::platform::gtk
