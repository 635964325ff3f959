#pragma once

#include "store/store_encryption.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

// Passwords and other secrets typed on the terminal without echo, or read from standard input, straight into
// SecureBytes: nothing passes through a stream's buffer or a string that is not wiped.
namespace password_input {

// Longer lines are refused: no password is that long, and a file sent by mistake is not read whole.
inline constexpr std::size_t MAX_LINE_BYTES = 1024;

enum class Failure
{
    None,
    NoTerminal, // no terminal to ask on (no controlling terminal, or no console)
    Ended,      // the input ended before a line did
    TooLong,    // the line is longer than MAX_LINE_BYTES
};

// The user's terminal (/dev/tty on POSIX, the console on Windows), open while this object lives.
class Terminal
{
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool is_open() const;
    // Writes text (UTF-8) to the terminal.
    void write(const QByteArray &text);
    void write(const store_encryption::SecureBytes &text);
    // Shows prompt, then reads one line with echo off (the terminal's mode is put back afterwards, and when an
    // interrupt ends the process meanwhile). No value, with the reason in *failure, when no line came.
    std::optional<store_encryption::SecureBytes> read_hidden(const QString &prompt, Failure *failure);

private:
#ifdef Q_OS_WIN
    void *m_input = nullptr;
    void *m_output = nullptr;
#else
    int m_fd = -1;
#endif
};

// One line of standard input, its end of line ("\n" or "\r\n") left out, read a byte at a time so nothing after
// it is taken from the stream.
std::optional<store_encryption::SecureBytes> read_standard_input_line(Failure *failure);

// Writes bytes to standard output unbuffered, then a line end: for the one secret a command prints there.
void write_standard_output_line(const store_encryption::SecureBytes &bytes);

} // namespace password_input
