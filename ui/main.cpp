// SPDX-License-Identifier: MIT
#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cleaning/standard_descriptors.h"
#include "cleaning/status.h"
#include "ui/command_line.h"
#include "ui/form1.h"
#include "ui/translations.h"

namespace {

QStringList rawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Qt's own options (-platform, -style, -reverse) are single-dash words; only the application
// object knows them all.
bool mayBeToolkitOption(const QString& argument) {
    return argument.size() > 2 && argument[0] == '-' && argument[1] != '-';
}

int answer(const CommandLine& line) {
    std::FILE* stream = line.action == CommandLine::Action::Mistake ? stderr : stdout;
    std::fputs(line.text.toLocal8Bit().constData(), stream);
    return exitStatus(line.action);
}

}  // namespace

int main(int argc, char** argv) {
    if (!tidex::guardStandardDescriptors()) {
        std::fprintf(stderr, "tidex: cannot open /dev/null in place of a closed standard stream: %s\n",
                     tidex::systemReason(errno).c_str());
        return 1;
    }
    // --help, --version and mistakes are answered before the window system is reached, so they
    // work without a display. A mistake may still be one of Qt's own options, which the
    // application object takes out of the arguments before they are read again.
    const QStringList arguments = rawArguments(argc, argv);
    const CommandLine early = parseCommandLine(arguments);
    if (early.action != CommandLine::Action::Open &&
        (early.action != CommandLine::Action::Mistake ||
         std::none_of(arguments.begin() + 1, arguments.end(), mayBeToolkitOption)))
        return answer(early);

    QApplication app(argc, argv);
    QApplication::setApplicationName("tidex");
    QApplication::setApplicationVersion(TIDEX_VERSION);
    QApplication::setDesktopFileName(TIDEX_APP_ID);
    // The window speaks the user's language where Tidex has it; the command-line answers and the
    // messages of the cleaning itself stay English.
    installTranslations(QLocale());
    const CommandLine line = parseCommandLine(QApplication::arguments());
    if (line.action != CommandLine::Action::Open) return answer(line);

    Form1 window;
    if (!line.file.isEmpty()) window.fileArgument(line.file);
    window.show();
    return app.exec();
}
