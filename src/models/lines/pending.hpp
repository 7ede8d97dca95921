// Services of the transmission lines that callers need before their owner has built
// them: the coupling of cases through KOB lines.
#pragma once

namespace kesta {

// Opens the KOB sockets (first run) and exchanges the start records.
void KOB_INIT();
// Sends the KOB line ends to the front end.
void SEND_KOBLIST();

}  // namespace kesta
