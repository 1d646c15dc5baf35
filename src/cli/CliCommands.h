#pragma once

#include "cli/CliOptions.h"
#include "platform/Settings.h"

#include <QString>

class EngineTableModel;

// The exit statuses of korvanel-cli.
inline constexpr int exitDone = 0;
inline constexpr int exitNoRunFolder = 1;
inline constexpr int exitNothingRead = 1; // try-engine
inline constexpr int exitUsage = 2;
inline constexpr int exitError = 3;
inline constexpr int exitNoLinks = 4; // engines check: an engine gave no links
inline constexpr int exitStopped = 130;

// One line on standard error, after the program's name.
void printError(const QString &text);

// The commands print their output and return the exit status.

// try-pattern: what the pattern reads from the saved page, one item a line.
int tryPattern(const CliOptions &options);

// try-engine: the links and totals the engine the options name (built-in,
// user or preset, in that order) reads from a saved answer, one a line.
int tryEngine(const CliOptions &options, const Settings &settings, const EngineTableModel &engines);

// show and rescore: the rows of a run folder, from its manifest and, for
// rescore, its saved pages; no request is made.
int runFolderCommand(const CliOptions &options, const Settings &settings);

// The user's engines from the file the options name, after the built-in
// ones; a file that cannot be read is told and left out.
void appendUserEngines(const CliOptions &options, EngineTableModel &engines);

// engines: each engine by name, then one indented line per field.
int listEngines(const EngineTableModel &engines, int builtIns);

// engines --catalogue: each preset with what it searches, what it needs,
// its documentation and its terms.
int listCatalogue(bool json);

// engines add: the preset the options name, copied into the engines file.
int addEngine(const CliOptions &options);

// secret set, list and remove, on the desktop's credential store or the
// secrets file. No value is ever printed.
int secretCommand(const CliOptions &options);

// engines check: each engine the options choose asked one probe search, one
// line each as it ends, then a summary. Ctrl-C stops it at once.
int checkEngineCommand(const CliOptions &options, const Settings &settings,
                       EngineTableModel &engines);

// search and count on the engines the options choose. Runs the event loop
// until the command has ended; Ctrl-C stops it as the Stop button does.
int networkCommand(const CliOptions &options, const Settings &settings, EngineTableModel &engines);
