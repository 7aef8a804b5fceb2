// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidex {

// A failure as one value: what went wrong, in which file and on which line. Every message the
// user sees is formed by toString(), so the command line and the window say the same thing.
class Status {
  public:
    enum class Kind {
        Ok,
        OpenInput,      // the input cannot be opened or is not a readable file
        ReadInput,      // reading the opened input failed part-way
        NotDxf,         // the input is some other kind of file (or a binary one damaged)
        UnexpectedEnd,  // the input ended where more lines (or bytes of a group) were needed
        BadLinesValue,  // the "# lines" text is not a whole number in range
        BadGroupCode,   // a group code line holds no whole number
        BadNumber,      // a value that must be a number is none
        BadMesh,        // a mesh names vertices it does not have
        BadBlock,       // a block inserts itself, is missing, or blocks nest too deep
        TooManyFaces,   // the drawing's INSERTs would place more faces than a cleaning writes
        OpenOutput,     // the output cannot be created
        WriteOutput,    // writing, syncing or replacing the output failed
        BadSettings,    // the settings file is damaged or cannot be read
        OutOfMemory,    // the drawing needs more memory than the system gives
        Cancelled,      // the caller asked the cleaning to stop
    };

    Status() = default;
    static Status error(Kind kind, std::string file, std::uint64_t line, std::string message);
    static Status error(Kind kind, std::string file, std::string message) {
        return error(kind, std::move(file), 0, std::move(message));
    }

    bool ok() const { return kind_ == Kind::Ok; }
    Kind kind() const { return kind_; }
    const std::string& file() const { return file_; }
    std::uint64_t line() const { return line_; }  // 0 when the failure has no line
    const std::string& message() const { return message_; }

    // "file:line: message", "file: message" without a line, "" when ok. The file is shown as
    // shownFileName() shows it.
    std::string toString() const;

  private:
    Kind kind_ = Kind::Ok;
    std::string file_;
    std::uint64_t line_ = 0;
    std::string message_;
};

// A file name as messages show it. A name of printable UTF-8 stands as it is; one holding a
// control byte (a newline would split the message, an escape would drive the terminal), a byte
// that is not UTF-8 or a C1 control, or one that opens with a double quote, is shown in double
// quotes with C escapes: \n, \t, \r, \\, \" and \xHH for every other such byte.
std::string shownFileName(std::string_view name);

// What shownFileName() puts between its quotes (a plain name as it is): how a list of names, the
// window's histories, shows one it cannot show as text.
std::string escapedFileName(std::string_view name);

// A value from a drawing (or a setting) as a message quotes it: in double quotes, escaped as
// shownFileName() escapes a name, and cut after kQuotedValueBytes bytes with "..." so that a
// value of megabytes does not become a message of megabytes.
inline constexpr std::size_t kQuotedValueBytes = 40;
std::string quotedValue(std::string_view value);

// True when shownFileName() shows the name as it stands.
bool isPlainFileName(std::string_view name);

// The reason behind a failed system call, as the system words it.
std::string systemReason(int errorNumber);

// What a file of this mode (st_mode) is when it is neither a regular file nor a folder, for a
// message: "is a pipe, not a file", "is a socket, not a file", "is a device, not a file".
std::string notRegularFileReason(unsigned mode);

}  // namespace tidex
