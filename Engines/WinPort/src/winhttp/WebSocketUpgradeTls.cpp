// The upgrade over the TLS stream.
#include "WebSocketUpgrade.h"

namespace WinPort::WinHttp::WebSocketEngine {

template DWORD Engine<TlsStream>::AwaitResponse(ResponseHead& head, bool& upgraded);
template void Engine<TlsStream>::StartUpgrade();
template void Engine<TlsStream>::OnHandshake(const boost::system::error_code& error);

} // namespace WinPort::WinHttp::WebSocketEngine
