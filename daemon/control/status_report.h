#pragma once
// The status report the settings plug-in shows: the programme followed, the time since start and
// since the last channel change, the decoding session's state. Written on the main thread when
// the report is asked for, where sessions are made and ended.

// Writes the report into the receiver file (rerooted); a failure is traced, the old file stays.
void writeStatusReport(const char* receiverPath);
