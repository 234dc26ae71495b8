#pragma once
// NyxWeb: the whole public interface of the library.
#include "NyxWebAPI.h"
#include "LibraryStartup.h"

// HTTP client: transport and connection contract, the WinINet seam, requests, responses, body
// streams, one-call helpers and multipart bodies.
#include "HttpTransport.h"
#include "HttpConnection.h"
#include "HttpConnectionBase.h"
#include "HttpPlatformAPI.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpResponseStream.h"
#include "HttpHelpers.h"
#include "FormData.h"

// Web-service helpers.
#include "JsonRequests.h"
#include "WebService.h"
#include "AssertsStatisticServer.h"

// WebSocket client.
#include "WebSocketMessage.h"
#include "WebSocketClient.h"
#include "WebSocketClientProvider.h"

// Network-update downloads.
#include "NUNotify.h"
#include "NUGet.h"
#include "NUBaseInterface.h"
#include "NUBackgroundInterface.h"
#include "NUSession.h"

// FTP transfers.
#include "FtpSession.h"
