#include <QApplication>
#include <cstdio>

#include "ui/command_line.h"
#include "ui/form1.h"

namespace {

QStringList rawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int answer(const CommandLine& line) {
    std::FILE* stream = line.action == CommandLine::Action::Mistake ? stderr : stdout;
    std::fputs(line.text.toLocal8Bit().constData(), stream);
    return exitStatus(line.action);
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version are answered before the window system is reached, so they work
    // without a display. A mistake may still be one of Qt's own options, which only the
    // application object knows and takes out of the arguments.
    const CommandLine early = parseCommandLine(rawArguments(argc, argv));
    if (early.action == CommandLine::Action::Help || early.action == CommandLine::Action::Version)
        return answer(early);

    QApplication app(argc, argv);
    QApplication::setApplicationName("tidex");
    QApplication::setApplicationVersion(TIDEX_VERSION);
    QApplication::setDesktopFileName(TIDEX_APP_ID);
    const CommandLine line = parseCommandLine(QApplication::arguments());
    if (line.action != CommandLine::Action::Open) return answer(line);

    Form1 window;
    if (!line.file.isEmpty()) window.fileArgument(line.file);
    window.show();
    return app.exec();
}
