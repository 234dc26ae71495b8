// The upgrade over the plain stream.
#include "WebSocketUpgrade.h"

namespace WinPort::WinHttp::WebSocketEngine {

template DWORD Engine<PlainStream>::AwaitResponse(ResponseHead& head, bool& upgraded);
template void Engine<PlainStream>::StartUpgrade();
template void Engine<PlainStream>::OnHandshake(const boost::system::error_code& error);

} // namespace WinPort::WinHttp::WebSocketEngine
