// The headless node's entry point: reads the command line (answering "-?" and
// "--help" with the option text) and the configuration file, starts the node,
// runs until SIGINT, SIGTERM or a shutdown request, and stops it.
// quorvelled's main is only this call; test programs built from the same
// libraries call it too.
#pragma once

// The process exit code: 0 after a normal stop or the help text, 1 when
// start-up failed, the data directory or configuration file is unusable, a
// fatal error forced the stop or a shutdown step failed (shutdown_error).
int RunNode(int argc, char* argv[]);

// True when a word follows the options of argv: the headless program is then
// the command-line client of a running node.
bool HasCommandArgument(int argc, char* argv[]);
// Reads the command line and the configuration file as the node does, then
// sends the command (CommandLineRPC). "-?" and "--help" print the usage.
// The exit code is the client's, or 1 when the options cannot be read.
int RunCommandLineClient(int argc, char* argv[]);
