import QtQuick
import QtQuick.Controls

// A field that takes a password, hiding what is typed; set echoMode to Normal where it takes a key to be seen as
// typed. A screen reader hears it by its Accessible.name and, while it hides what is typed, as a password field
// ("password text"), so it does not speak the keys.
//
// That role comes from the echo mode alone. Qt 6.4's TextField also turns Accessible.passwordEdit on for it (as
// it completes, as a screen reader starts, as the echo mode changes), and Accessible.name reads empty while
// that is on: the field would be an unnamed one. So it goes off again each time it comes on.
TextField {
    echoMode: TextInput.Password
    Accessible.onPasswordEditChanged: {
        if (Accessible.passwordEdit) {
            Accessible.passwordEdit = false
        }
    }
}
