// SPDX-License-Identifier: MIT
#include "ui/command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Cleans DXF drawings down to their 3DFACE entities for a model builder.\n"
        "FILE, if given, fills \"File in\" as a dropped file does; the cleaning starts from the window.");
    // Single-dash words are Qt's own options (-platform, -style): never read them as bundled letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version({"V", "version"}, "Show the version and exit.");
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument("FILE", "The drawing to show in \"File in\".", "[FILE]");

    CommandLine line;
    const bool understood = parser.parse(arguments);
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program in the usage line.
        line.action = CommandLine::Action::Help;
        line.text = "Usage: tidex [options] [FILE]\n" + parser.helpText().section('\n', 1);
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        line.text = QStringLiteral("tidex " TIDEX_VERSION "\n" TIDEX_LICENSE_LINE "\n");
        return line;
    }
    const QStringList files = parser.positionalArguments();
    if (!understood || files.size() > 1) {
        line.action = CommandLine::Action::Mistake;
        const QString what = understood ? QString("give at most one FILE") : parser.errorText();
        line.text = "tidex: " + what + "\nTry 'tidex --help' for more information.\n";
        return line;
    }
    // The window keeps the name in its history, which must still find the file from elsewhere.
    if (!files.isEmpty()) line.file = QFileInfo(files.front()).absoluteFilePath();
    return line;
}

int exitStatus(CommandLine::Action action) {
    return action == CommandLine::Action::Mistake ? 2 : 0;
}
