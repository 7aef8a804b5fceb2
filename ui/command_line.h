// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// What `tidex` was asked on its command line: open the window (with a drawing for "File in", or
// none), or answer --help or --version and end, or a usage mistake to report.
struct CommandLine {
    enum class Action { Open, Help, Version, Mistake };
    Action action = Action::Open;
    // The drawing to open, as an absolute path; empty when none was given.
    QString file;
    // The help or version text for standard output, or the mistake's message for standard error.
    QString text;
};

// Reads the arguments, the program's name first. Needs no application object, so --help and
// --version are answered before the window system is reached.
CommandLine parseCommandLine(const QStringList& arguments);

// The status `tidex` ends with after answering without a window.
int exitStatus(CommandLine::Action action);
