#pragma once
// Where the trace goes; also the values of the configuration's "console:".

enum TraceSink {
    SinkNone = 0,
    SinkSerial = 1,
    SinkStderr = 2,
    SinkLocalSocket = 3,
    SinkTcpSocket = 4
};
