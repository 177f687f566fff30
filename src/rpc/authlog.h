// The log line of a wrong RPC password, bounded per client address: a client
// that keeps guessing gets a burst of lines, then one now and then with a
// count of those left out, so that it cannot fill the disk.
#pragma once

#include <string>

class CLogLimitBook;

// Logs "ThreadRPCServer incorrect password attempt from %s" with the client's
// address text, within that address's allowance.
void LogIncorrectPasswordAttempt(const std::string& strClientAddress);

// Logs the counts of attempts left out and not yet reported, and starts
// every address afresh; for the server's stop.
void LogLeftOutPasswordAttempts();

// The allowance of each client address, kept across its connections.
CLogLimitBook& PasswordAttemptLogBook();
