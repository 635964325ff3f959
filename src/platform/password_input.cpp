#include "platform/password_input.h"

#include <cerrno>
#include <csignal>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

using store_encryption::SecureBytes;

namespace password_input {

namespace {

void fail_with(Failure *failure, Failure why)
{
    if (failure) {
        *failure = why;
    }
}

// Reads up to a line end, one byte at a time through read_byte (1: a byte, 0: the end, -1: an error), so that
// the line goes into locked memory only and the input after it stays unread.
template <typename ReadByte>
std::optional<SecureBytes> read_line(ReadByte read_byte, Failure *failure)
{
    SecureBytes buffer(MAX_LINE_BYTES + 1);
    std::size_t size = 0;
    char byte = 0;
    bool ended = false;
    for (;;) {
        const int got = read_byte(&byte);
        if (got <= 0) {
            ended = true;
            break;
        }
        if (byte == '\n') {
            break;
        }
        if (size == MAX_LINE_BYTES) {
            SecureBytes::zero(&byte, 1);
            fail_with(failure, Failure::TooLong);
            return std::nullopt;
        }
        buffer.data()[size++] = static_cast<unsigned char>(byte);
    }
    SecureBytes::zero(&byte, 1);
    // A last line without its end still counts; no line at all does not.
    if (ended && size == 0) {
        fail_with(failure, Failure::Ended);
        return std::nullopt;
    }
    if (size > 0 && buffer.data()[size - 1] == '\r') {
        --size;
    }
    fail_with(failure, Failure::None);
    return SecureBytes(buffer.chars(), size);
}

#ifndef Q_OS_WIN
int read_byte_from(int fd, char *byte)
{
    for (;;) {
        const ssize_t got = ::read(fd, byte, 1);
        if (got >= 0 || errno != EINTR) {
            return int(got);
        }
    }
}

void write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= std::size_t(written);
    }
}

// The terminal's mode from before echo was switched off, for a signal that ends the process meanwhile: it puts
// the mode back (tcsetattr is safe in a handler) and ends the process as the signal would have.
int g_echo_off_fd = -1;
termios g_mode_before;
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void put_mode_back_and_end(int signal)
{
    if (g_echo_off_fd >= 0) {
        ::tcsetattr(g_echo_off_fd, TCSANOW, &g_mode_before);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

} // namespace

#ifndef Q_OS_WIN

Terminal::Terminal()
    : m_fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC))
{
}

Terminal::~Terminal()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool Terminal::is_open() const { return m_fd >= 0; }

void Terminal::write(const QByteArray &text) { write_all(m_fd, text.constData(), std::size_t(text.size())); }

void Terminal::write(const SecureBytes &text) { write_all(m_fd, text.chars(), text.size()); }

std::optional<SecureBytes> Terminal::read_hidden(const QString &prompt, Failure *failure)
{
    if (m_fd < 0) {
        fail_with(failure, Failure::NoTerminal);
        return std::nullopt;
    }
    termios mode{};
    const bool has_mode = ::tcgetattr(m_fd, &mode) == 0;
    struct sigaction before[std::size(ENDING_SIGNALS)] = {};
    if (has_mode) {
        g_mode_before = mode;
        g_echo_off_fd = m_fd;
        struct sigaction restore = {};
        restore.sa_handler = put_mode_back_and_end;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
            ::sigaction(ENDING_SIGNALS[i], &restore, &before[i]);
        }
        termios hidden = mode;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        hidden.c_lflag |= ICANON;
        ::tcsetattr(m_fd, TCSANOW, &hidden);
    }
    // Echo is off before the prompt shows, so nothing typed after it is echoed.
    write(prompt.toUtf8() + ' ');
    std::optional<SecureBytes> line = read_line([this](char *byte) { return read_byte_from(m_fd, byte); }, failure);
    if (has_mode) {
        ::tcsetattr(m_fd, TCSANOW, &mode);
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
            ::sigaction(ENDING_SIGNALS[i], &before[i], nullptr);
        }
        g_echo_off_fd = -1;
    }
    // The Enter typed was not echoed.
    write(QByteArray("\n"));
    return line;
}

std::optional<SecureBytes> read_standard_input_line(Failure *failure)
{
    return read_line([](char *byte) { return read_byte_from(STDIN_FILENO, byte); }, failure);
}

void write_standard_output_line(const SecureBytes &bytes)
{
    write_all(STDOUT_FILENO, bytes.chars(), bytes.size());
    write_all(STDOUT_FILENO, "\n", 1);
}

#else

Terminal::Terminal()
    : m_input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr))
    , m_output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr))
{
}

Terminal::~Terminal()
{
    for (void *handle : {m_input, m_output}) {
        if (handle != INVALID_HANDLE_VALUE && handle) {
            ::CloseHandle(handle);
        }
    }
}

bool Terminal::is_open() const
{
    DWORD mode = 0;
    return m_input != INVALID_HANDLE_VALUE && m_output != INVALID_HANDLE_VALUE && ::GetConsoleMode(m_input, &mode);
}

void Terminal::write(const QByteArray &text)
{
    const QString wide = QString::fromUtf8(text);
    DWORD written = 0;
    ::WriteConsoleW(m_output, wide.utf16(), DWORD(wide.size()), &written, nullptr);
}

void Terminal::write(const SecureBytes &text)
{
    DWORD written = 0;
    ::WriteConsoleA(m_output, text.chars(), DWORD(text.size()), &written, nullptr);
}

std::optional<SecureBytes> Terminal::read_hidden(const QString &prompt, Failure *failure)
{
    if (!is_open()) {
        fail_with(failure, Failure::NoTerminal);
        return std::nullopt;
    }
    write(prompt.toUtf8() + ' ');
    DWORD mode = 0;
    ::GetConsoleMode(m_input, &mode);
    ::SetConsoleMode(m_input, (mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    // The console hands UTF-16 units; they are gathered in locked memory and turned into UTF-8 there.
    SecureBytes units((MAX_LINE_BYTES + 1) * sizeof(wchar_t));
    auto *unit = reinterpret_cast<wchar_t *>(units.data());
    std::size_t count = 0;
    bool too_long = false;
    bool ended = true;
    for (;;) {
        wchar_t each = 0;
        DWORD got = 0;
        if (!::ReadConsoleW(m_input, &each, 1, &got, nullptr) || got == 0) {
            break;
        }
        if (each == L'\n') {
            ended = false;
            break;
        }
        if (each == L'\r') {
            continue;
        }
        if (count == MAX_LINE_BYTES) {
            too_long = true;
        } else {
            unit[count++] = each;
        }
        SecureBytes::zero(&each, sizeof each);
    }
    ::SetConsoleMode(m_input, mode);
    write(QByteArray("\r\n"));
    if (too_long) {
        fail_with(failure, Failure::TooLong);
        return std::nullopt;
    }
    if (ended && count == 0) {
        fail_with(failure, Failure::Ended);
        return std::nullopt;
    }
    const int size = count == 0 ? 0 : ::WideCharToMultiByte(CP_UTF8, 0, unit, int(count), nullptr, 0, nullptr, nullptr);
    SecureBytes line(std::size_t(size));
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, unit, int(count), reinterpret_cast<char *>(line.data()), size, nullptr,
                              nullptr);
    }
    fail_with(failure, Failure::None);
    return line;
}

std::optional<SecureBytes> read_standard_input_line(Failure *failure)
{
    return read_line([](char *byte) { return ::_read(0, byte, 1); }, failure);
}

void write_standard_output_line(const SecureBytes &bytes)
{
    ::_write(1, bytes.chars(), unsigned(bytes.size()));
    ::_write(1, "\n", 1);
}

#endif

} // namespace password_input
