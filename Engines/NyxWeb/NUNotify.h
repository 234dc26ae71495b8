#pragma once
// The wParam codes of the notification message that NU downloads and FTP transfers post to a host
// window (the message number itself is the host's choice). A host forwards them unchanged to
// CNUBaseInterface::UpdateInterface.

// The transfer has ended (FTP transfers; NU downloads report their end through the interface's Done).
constexpr unsigned int NU_NOTIFY_DONE = 9024;
// lParam: percentage done, bytes so far * 100 / expected total; 100 at the end. May exceed 100 when
// more bytes arrive than were announced.
constexpr unsigned int NU_NOTIFY_PROGRESS = 9025;
// lParam: a NyxStringT<wchar_t>* made with new for this message; the receiver deletes it.
constexpr unsigned int NU_NOTIFY_TEXT = 9026;
