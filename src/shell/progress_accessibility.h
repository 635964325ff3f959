#pragma once

// Screen readers read a progress bar's value (the countdown's seconds left): Qt Quick 6.4 gives its
// ProgressBar a name and a role but no value, so the bar gets an accessible object of ours with one.
namespace shell {

// Installs the factory of the progress bars' accessible objects, asked before Qt Quick's own (the last factory
// installed is asked first). Call it before the layout is loaded: an object already made is not made again.
void install_progress_accessibility();

} // namespace shell
