#ifndef QD_QDNET_H
#define QD_QDNET_H

#include "qdhost.h"

// The one UDP socket of the message system: plain descriptors over three
// process-wide addresses (bound, last destination, last source). Main
// thread only; not re-entrant.

// Size limit of one datagram on this socket.
constexpr int NET_BUFFER_SIZE = 8192;

// Opens, binds (port 0 lets the system choose; a taken port moves to the
// first free one of 13000-13050), makes non-blocking and sizes the socket.
// 0 on success with socket and port written back; 1 no socket, 3 no free
// port, 4 bind refused.
int start_net(int& socket_out, int& nPort);
void end_net(int& socket_out);

// One datagram of at most 8192 bytes into buffer; 0 when none waits.
int receive_packet(int hSocket, char* receiveBuffer);
// Up to three tries (would-block and refused are retried at once).
int send_packet(int hSocket, const char* sendBuffer, int size, unsigned int recipient, int nPort);

// The source of the datagram received last.
QDHost get_sender();
// Not tracked on this platform: always empty.
QDHost get_receiving_interface();

// The system's sendto; tests replace it to drive the retry loop.
using QDSendToFunction = long (*)(int, const void*, unsigned long, int, const void*, unsigned int);
extern QDSendToFunction gNetSendTo;

#endif
