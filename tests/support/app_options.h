#pragma once

// The options the UI tests start the app with: the screens change at once instead of sliding, so a test waits
// for what a change ends in, not for the motion. Notices keep the app's durations; a test that waits for one to
// close shortens it itself.
#include "shell/otp_app.h"

namespace ui_test {

inline OTPApp::Options app_options(const QString &platform_id, const QString &user_data_dir,
                                   AndroidBridge *android_bridge = nullptr)
{
    OTPApp::Options options{platform_id, user_data_dir, nullptr, android_bridge};
    options.timings.slide_ms = 0;
    return options;
}

} // namespace ui_test
