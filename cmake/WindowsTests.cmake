# The test suites in the Windows build, run under Wine. The test support has Windows counterparts in
# tests/windows/support (local servers are started on the build machine through
# tests/windows/launcher.py, since a Windows process under Wine cannot start and stop Linux programs
# by their PID). Sources that test WinPort's own POSIX engines, or that reach the network through
# POSIX calls, have no meaning here and are left out, with the reason.
file(GLOB nyx_test_support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/support/*.cpp)
# The test support's sources that are the same on both builds.
list(APPEND nyx_test_support_sources ${PROJECT_SOURCE_DIR}/tests/support/TempFiles.cpp
     ${PROJECT_SOURCE_DIR}/tests/support/NginxServer.cpp)
# WinPort's UTF-8 codec serves the file tests as it does on Linux.
list(APPEND nyx_test_support_sources ${PROJECT_SOURCE_DIR}/Engines/WinPort/src/win32/Utf8.cpp)

# Test sources see the library's interface as its own sources do (they link its objects, not the
# DLL), RapidJSON as a reference parser, and the few POSIX names the test fixtures use
# (tests/windows/PosixCompat.h).
# Every test executable also runs the library's start-up (DllMain) as a loaded DLL would.
function(nyx_windows_test_support)
  target_compile_definitions(NyxTestSupport PUBLIC NYXWEB_EXPORTS)
  target_include_directories(NyxTestSupport SYSTEM PUBLIC ${RAPIDJSON_INCLUDE_DIRS})
  target_compile_options(NyxTestSupport PUBLIC
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/tests/windows/PosixCompat.h>")
  target_sources(NyxTestSupport INTERFACE ${PROJECT_SOURCE_DIR}/tests/windows/LibraryAttach.cpp)
endfunction()
cmake_language(DEFER CALL nyx_windows_test_support)

# <folder>/<file> or <folder>/* : reason
set(nyx_windows_left_out
  "unit/ftp/*: WinPort's own FTP client"
  "unit/fuzz_regressions/FtpListingRegressionTest.cpp: WinPort's own FTP listing parser"
  "unit/wininet/*: WinPort's libcurl engine and its parsers"
  "unit/webservice/*: the MD5 reference is OpenSSL's, which the Windows build does not have"
  "unit/websocket/RendezvousTest.cpp: WinPort's Beast engine"
  "unit/websocket/WinHttpRequestHeadersTest.cpp: WinPort's Beast engine"
  "unit/websocket/WinHttpHandlesTest.cpp: WinPort's handle objects"
  "unit/host_system/TimeTest.cpp: sets POSIX TZ rules, which the Windows C runtime does not read"
  "unit/host_zip/*: checks archives by running Python through fork and exec"
  "unit/mfc/TimeTest.cpp: sets POSIX TZ rules, which the Windows C runtime does not read"
  "unit/websocket/WebSocketRunTest.cpp: replaces the host support's IsScheduledOrRunning through the linker (--wrap), which does not reach into a DLL"
  "integration/ftp/SessionTest.cpp: WinPort's own FTP client"
  "integration/ftp/FtpSessionsTest.cpp: limits file sizes through setrlimit"
  "integration/tool/Ipv6ToolTest.cpp: starts its servers on ::1, where the launcher's servers do not listen"
  "integration/faults_ftp/FtpServerDiskFullTest.cpp: fills the server's disk through a mount (sys/mount.h)"
  "integration/faults_nu/NUFaultsBeyondTheExchangeTest.cpp: signals the downloading tool (fork, kill) and fills the disk through a mount (sys/mount.h)"
  "integration/websocket/PlatformFailuresTest.cpp: replaces WinHTTP functions through the linker (--wrap), which does not reach a DLL's imports, for failures no server can bring about"
  "integration/websocket/SendChannel.cpp: replaces WinHttpWebSocketSend and WinHttpWebSocketShutdown through the linker (--wrap)"
  "integration/websocket/HeaderRefusals.cpp: replaces WinHttpAddRequestHeaders through the linker (--wrap)"
  "integration/hostile/*: measures resident memory through /proc/self/status and lays pipes and symbolic links into the statistics folder"
)

# Test cases that cannot run under Wine, by suite: a gtest pattern and the reason. Where Wine and
# WinPort disagree, the reason says whose behaviour it is.
set(nyx_windows_skipped_tests
  "unit_fuzz_regressions|HttpResponseRegression.AnnouncedLengthWithinTheLimitIsOnlyReserved|measures resident memory through /proc/self/status"
  "unit_host_stream|TextStreamReaderTest.DecodesByCharsetTable:TextStreamReaderTest.PiecesOfAnySizeDecodeAsTheWhole|the expected text holds U+1F600 as one wchar_t, which needs a 32-bit wchar_t (the decoded surrogate pair is right)"
  "unit_host_stream|FileStreamTest.ReleasingTheLastHandleClosesTheFile|counts descriptors in /proc/self/fd, which under Wine are the Wine process's own"
  "unit_host_system|NyxThread.RunsTheBodyWithItsArgumentUnderItsName|reads the name through pthread_getname_np, which on Windows is winpthread's record, not the thread description the name is set in"
  "unit_host_text|Utf8.WideTextThatIsNoCharacterBecomesReplacement|builds wide text above U+FFFF from single wchar_t values (32-bit wchar_t)"
  "unit_http|WinINetConnectionTest.HeaderThatCouldInjectLinesFailsBeforeAnyPlatformCall:WinINetConnectionTest.FailedBodyReadKeepsThePlatformsTextThroughTheResponseStream|Wine's WININET.DLL has no message texts for these codes, and its failing FormatMessageW sets ERROR_MR_MID_NOT_FOUND over the recorded error"
  "unit_win32|FormatMessageW.*|the texts are Windows's wording, Wine words them its own way, and its WINHTTP.DLL has none for 12002, 12045, 12152 and 12175"
  "unit_win32|Time.InvalidCalendarFieldsAreRefused|Wine's SystemTimeToFileTime accepts 29 February of a common year"
  "unit_win32|Time.ClocksAgreeAndTicksAdvance|expects a millisecond tick count, and GetTickCount64 advances in system timer steps (about 16 ms)"
  "unit_win32|Event.ManualResetReleasesEveryWaitAutoResetOnlyOne|expects WinPort's refusal of named events, which the platform supports"
  "unit_win32|Wait.RefusesBadArguments|Wine's WaitForMultipleObjects accepts the same handle twice, which the documentation forbids"
  "unit_win32|Thread.DuplicateKeepsTheObjectAfterTheOriginalIsClosed|the closed source handle's value is reused for the duplicate under Wine, so closing it again closes the copy and the wait hangs"
  "unit_win32|Messages.PostedMessagesArriveInOrderOnTheOwningThread|Wine's PostThreadMessageW to an ended thread fails with ERROR_INVALID_PARAMETER, not the documented ERROR_INVALID_THREAD_ID"
  "unit_win32|Messages.WindowProcedureSeesLifecycleAndDispatchedMessages|Wine sends WM_GETMINMAXINFO before WM_NCCREATE even to a message-only window, which WinPort does not (the documentation names WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE), and Wine names an unknown class ERROR_CLASS_DOES_NOT_EXIST, not ERROR_CANNOT_FIND_WND_CLASS"
  "unit_win32|LastError.IsPerThread|the mingw thread runtime changes the calling thread's last error while it starts and joins a std::thread"
  "integration_http|RequestIntegrationTest.AbortEndsABlockedSendPromptly:RequestIntegrationTest.AbortEndsABlockedBodyReadPromptly|Wine's WinINet does not end a blocked call when another thread closes the handle, the documented way to cancel"
  "integration_http|RequestIntegrationTest.TimeoutEndsAWaitForASlowServer|Wine's WinINet does not honour INTERNET_OPTION_RECEIVE_TIMEOUT while HttpSendRequestW waits"
  "integration_http|RequestIntegrationTest.AnnouncedLengthBeyondWhatArrivesIsNotTrusted|Wine's WinINet reports a body cut off by the server as a normal end"
  "integration_wininet|HttpFailure.CloseFromAnotherThreadCancelsABlockedSend:HttpFailure.CloseFromAnotherThreadCancelsABlockedRead:HttpFailure.ClosingTheSessionCancelsItsRequests|Wine's WinINet does not end a blocked call when another thread closes the handle, the documented way to cancel"
  "integration_wininet|HttpFailure.ReceiveTimeoutEndsASlowHeadAndASlowBody|Wine's WinINet does not honour INTERNET_OPTION_RECEIVE_TIMEOUT while HttpSendRequestW waits"
  "integration_wininet|HttpFailure.ConnectionDroppedMidBodyFailsTheReadAfterTheBytesThatCame|Wine's WinINet reports a body cut off by the server as a normal end"
  "integration_wininet|Tls.WithoutTheTestCaEvenTheTrustedCertificateIsRefused|the prefix trusts the test CA for the whole run: the platform has no per-process SSL_CERT_FILE"
  "integration_wininet|HttpExchange.ProxiesFromTheSessionOrTheEnvironment|proxies from http_proxy are WinPort's reading of INTERNET_OPEN_TYPE_PRECONFIG, and the platform takes them from the system's settings"
  "integration_wininet|Tls.OnlyTheErrorDialogHandlerCanAcceptAnUnknownAuthority|answers the error dialog through WinPort's handler, and the platform shows its own dialog instead"
  "integration_wininet|HttpFailure.ConnectTimeoutEndsAConnectionNobodyAnswers|Wine's WinINet does not honour INTERNET_OPTION_CONNECT_TIMEOUT: the connect ends after the system's two minutes with 12029"
  "integration_wininet|HttpFailure.AReplyThatIsNoHttpIsAnInvalidResponse|Wine's WinINet takes a reply without a status line as a response, where WinPort fails it with ERROR_HTTP_INVALID_SERVER_RESPONSE"
  "integration_wininet|Tls.RedirectsMayUpgradeToHttpsButNotDowngrade|Wine's WinINet follows a redirect from https to http, where WinPort fails it with ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR for the error dialog to decide"
  "integration_wininet|HttpExchange.EndlessRedirectsFailAfterTheLimit|Wine's WinINet follows a redirect loop without end, where the platform stops with ERROR_HTTP_REDIRECT_FAILED"
  "integration_wininet|HttpExchange.ErrorDialogHandlerSuppliesCredentialsForTheRetry|answers the error dialog through WinPort's handler, and the platform shows its own dialog instead"
  "integration_wininet|StatusCallbacks.NewConnectionThenReusedConnection|Wine's WinINet serves body reads from what came with the head without RECEIVING_RESPONSE and RESPONSE_RECEIVED notes, and counts the bytes of its last receive only (the documentation promises no note per read)"
  "integration_wininet|ConnectionLimit.NoMoreConnectionsToOneServerThanTheLimit:ConnectionLimit.ARequestWaitingForTheLimitLetsTheUnreadOnesBeforeItEnd|Wine's WinINet does not hold connections to one server to INTERNET_OPTION_MAX_CONNS_PER_SERVER"
  "integration_webservice|ConnectionLimits.RaisedLimitsLetMoreRequestsRunAtOnceAndAreNeverLowered|Wine's WinINet keeps INTERNET_OPTION_MAX_CONNS_PER_SERVER at 2 whatever is set, and does not hold connections to the limit"
  "integration_faults_http|HttpFaults.BreakInTheBodyKeepsWhatArrivedAndFails:HttpFaults.CutInAChunkHeaderKeepsWhatArrivedAndFails|Wine's WinINet reports a body cut off by the server as a normal end"
  "integration_faults_http|HttpFaults.BreakInTheHeadFailsTheSend:HttpFaults.OversizedHeaderLineIsAnInvalidResponse|Wine's WinINet takes a head cut short, a corrupted status line and a header line of 300 000 bytes as a response, and has no message texts for the errors the cases compare"
  "integration_faults_http|HttpFaults.ResetDuringTheSendFailsTheSend|Wine's WinINet at times stays blocked in HttpSendRequestW when the server resets the connection while a large body goes out (one run in two here), and a blocked call cannot be ended by closing its handle there"
  "integration_faults_http|HttpFaults.SlowPeersEndWithTheTimeout|Wine's WinINet does not honour INTERNET_OPTION_RECEIVE_TIMEOUT while HttpSendRequestW waits"
  "integration_tool|ToolExitCodes.TimeOutsAreTwentyEight|Wine's WinINet does not honour INTERNET_OPTION_RECEIVE_TIMEOUT while HttpSendRequestW waits, and does not end a blocked call when --max-time closes the handle from another thread"
  "integration_tool|ToolExitCodes.BrokenRepliesAreEightAndFiftySix|Wine's WinINet takes a reply without a status line as a response and reports a body cut off by the server as a normal end"
  "integration_tool|ToolSessions.FtpPathsAreDecodedAndEveryFailedFolderFileIsTold|Wine's WinINet FTP sends a file name beyond ASCII in another code page than UTF-8, so the server stores another name"
  "integration_tool|ToolSessions.WebSocketMessagesThatCannotBeDeliveredAreCountedAndFail|Wine's WinHTTP ends a close the server never answers as if it had been answered"
  "integration_websocket|WebSocketReconnection.LostSessionsAreReportedAndComeBackAfterThePause|Wine's WinHTTP reports a connection the server cut without a close frame as ERROR_WINHTTP_INVALID_SERVER_RESPONSE, which the documentation keeps for invalid data from the server, where WinPort reports ERROR_WINHTTP_CONNECTION_ERROR"
  "integration_websocket|WebSocketReconnection.Port443IsSecure|Wine's WinHTTP matches a certificate by its DNS names only and refuses one for the IP address 127.0.0.1 the client names"
  "integration_websocket|WebSocketReconnection.CloseIsBoundedWhateverTheServerDoes|Wine's WinHTTP does not end a blocked WebSocket call when another thread closes its handle, the documented way to cancel, so a close the server never answers waits for Wine's own 10-second close timer"
  "integration_winhttp|WebSocketUpgrade.SecureEchoWithTheTrustedCa|Wine's WinHTTP matches a certificate by its DNS names only and refuses one for the IP address 127.0.0.1"
  "integration_winhttp|WebSocketUpgrade.FailuresReadAsWinHttpErrors|Wine's WinHTTP completes an upgrade the server answered with 404 (the documentation: any status but 101 fails), fails a response time-out with WSAETIMEDOUT instead of ERROR_WINHTTP_TIMEOUT, and a TLS failure with ERROR_WINHTTP_SECURE_CHANNEL_ERROR where WinPort gives ERROR_WINHTTP_SECURE_FAILURE"
  "integration_winhttp|WebSocketUpgrade.RequestHeadersOnTheWire|Wine's WinHTTP accepts a header block with a bare line feed inside a line, which the documentation says fails with ERROR_INVALID_PARAMETER"
  "integration_winhttp|WebSocketMessages.LongAndFragmentedMessagesArriveInPieces|Wine's WinHTTP ends a message that did not fit the buffer with a further empty UTF8_MESSAGE piece, where WinPort marks the last piece with data as the message's end (the documentation allows both)"
  "integration_winhttp|WebSocketMessages.PingsAreAnsweredWhileReceiving:WebSocketMessages.AFragmentedMessageOfOursAndThePongsBesideItArriveIntact|Wine's WinHTTP ends a receive during which the server pings without the message the server sends once its ping is answered"
  "integration_winhttp|WebSocketMessages.BadArgumentsAreRefused|Wine's WinHTTP sends a close with status 1005 (WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS, which a close frame must not carry), where WinPort refuses it with ERROR_INVALID_PARAMETER"
  "integration_winhttp|WebSocketClosing.BlockedReceiveEndsWithCancelled:WebSocketClosing.StalledSendRefusesASecondAndEndsWhenTheHandleCloses|Wine's WinHTTP does not end a blocked WebSocket call when another thread closes the handle or closes the WebSocket (the documentation: the pending receive ends with ERROR_WINHTTP_OPERATION_CANCELLED), and does not refuse a second send while one is pending"
  "integration_winhttp|WebSocketClosing.HandlesCloseOnceAndOnlyThroughWinHttp|Wine's CloseHandle accepts a WinHTTP handle, which is no kernel handle"
  "integration_winhttp|WebSocketClosing.MessagesAfterShutdownAreDroppedUntilTheServersCloseFrame|Wine's WinHTTP hands out the messages that come after the client's close frame, which WinPort's close handshake drops while no receive is pending"
  "integration_faults_websocket|WebSocketFaults.UpgradeThatNeverComesTimesOutAndTheWorkerTriesAgain|Wine's WinHTTP fails a response time-out with WSAETIMEDOUT, where the documentation and WinPort give ERROR_WINHTTP_TIMEOUT"
  "integration_faults_websocket|WebSocketFaults.CutInTheMiddleOfAFragmentedMessage|Wine's WinHTTP reports a connection the server cut as the socket's WSAECONNRESET, where WinPort gives ERROR_WINHTTP_CONNECTION_ERROR"
  "integration_faults_websocket|WebSocketMessageLimit.AnEndlessMessageFailsTheConnectionWith1009AndTheClientConnectsAgain:WebSocketFaults.GarbageInsteadOfFramesFailsTheConnection|Wine's WinHTTP fails a frame whose length is beyond its own limit, or has the top bit set, with ERROR_NOT_SUPPORTED before the client's message limit is reached, and fails the connection without the close frame (1009, 1002) that RFC 6455 asks of the client"
  "integration_faults_websocket|WebSocketProtocol.ForbiddenFramesFailTheConnectionWithAProtocolError|Wine's WinHTTP fails the connection for a forbidden frame without the close frame 1002 that RFC 6455 asks of the client"
  "integration_faults_websocket|WebSocketProtocol.TextThatIsNoUtf8FailsTheConnectionWithInvalidPayload|Wine's WinHTTP takes text that is no UTF-8 as a message and keeps the connection, where RFC 6455 and WinPort fail it with the close frame 1007"
  "integration_faults_websocket|WebSocketProtocol.ValidFramesAreTakenAndTheServersCloseIsAnswered|Wine's WinHTTP fails a message with pings between its fragments with ERROR_WINHTTP_INVALID_SERVER_RESPONSE, which RFC 6455 allows"
  "integration_faults_websocket|WebSocketFaults.ServerThatKeepsTheConnectionAfterACloseIsLeftAfterTheCloseTimeOut|Wine's WinHTTP answers no close frame of the server that then keeps the connection open"
  "integration_faults_websocket|WinHttpWebSocketFaults.ReceiveReportsInvalidDataAndClosesThatTheServerDoesNotEnd:WebSocketFaults.CloseIsBoundedWhenTheServerNeverAnswersIt|Wine's WinHTTP takes close codes RFC 6455 forbids (such as 5000) as a close, and does not end a blocked WebSocket call when another thread closes its handle, the documented way to cancel, so the case hangs"
  "integration_faults_ftp|FtpFaults.StallsAndBreaksDuringATransfer|Wine's WinINet FTP does not honour its receive and data time-outs, so a stalled transfer blocks until the case's own time runs out"
  "integration_ftp|WinInetFtpConnect.LoginFailuresAndBadArguments:Servers/WinInetFtp.RefusedCommandsGiveTheServersReply/*|Wine's WinINet FTP sends a user name or folder name with a line break in it to the server (a second command), where WinPort refuses it with ERROR_INVALID_PARAMETER, and keeps no server reply for InternetGetLastResponseInfoW after a refused command"
  "integration_ftp|WinInetFtpConnect.StatusNotificationsInOrderWithTheirInformation|Wine's WinINet FTP sends no SENDING_REQUEST and REQUEST_SENT notes for its commands, only RECEIVING_RESPONSE and RESPONSE_RECEIVED"
  "integration_ftp|WinInetFtpConnect.SilentServerTimesOut|Wine's WinINet FTP does not honour INTERNET_OPTION_RECEIVE_TIMEOUT while it waits for the greeting, and fails after its own 10 seconds with ERROR_FTP_TRANSFER_IN_PROGRESS"
  "integration_ftp|Servers/WinInetFtp.UploadCompletedByClosingTheConnectionThenDownload/*|Wine's WinINet FTP fails InternetCloseHandle of a file whose connection was closed first, and a read at the end of a download gives a byte more than the file holds"
  "integration_ftp|Servers/WinInetFtp.CurrentDirectoryBufferRules/*|Wine's WinINet FtpGetCurrentDirectoryW asks for a buffer without room for the terminator when the given one is too small, where the documentation counts the terminator"
  "integration_ftp|Servers/WinInetFtp.FindListsSizesAndKinds/*|Wine's WinINet FtpFindFirstFileW on a folder's name lists the folder itself, not what it holds"
  "integration_ftp|Stalls/WinInetFtpCancel.CloseFromAnotherThreadEndsTheBlockedCall/*|Wine's WinINet does not end a blocked call when another thread closes the handle, the documented way to cancel, and does not take the extended passive reply (229) of the scripted peer, so the file does not open"
  "integration_faults_ftp|FtpPassiveData.RefusedDataConnectionLeavesTheSessionUsable|Wine's WinINet FTP reports a data connection nobody accepts as success or as the socket's WSAECONNREFUSED, where WinPort gives ERROR_INTERNET_CANNOT_CONNECT"
  "integration_faults_ftp|FtpFaults.RefusalAtEachCommandOfADownloadAndOfTheFolderCheck|Wine's WinINet FTP gives the library's folder check a missing folder where the scripted peer has it (one CWD reaches the peer where WinPort sends two)"
  "integration_faults_ftp|FtpTransferEnd.ThePlatformReportsAFailedEnd|Wine's WinINet FTP does not read the final reply of a transfer: the last response stays the 150, and a 426 after half the data counts as success"
  "integration_faults_ftp|FtpTransferEnd.CloseFromAnotherThreadEndsTheWaitForTheFinalReply|Wine's WinINet does not end a blocked read when another thread closes the handle, the documented way to cancel"
  "integration_faults_websocket|WinHttpWebSocketRandomness.MasksAndHandshakeKeysDoNotRepeat|judges the randomness of Wine's own WinHTTP, not the library's, and its thousand upgrades take 20 seconds under Wine"
  "integration_faults_nu|NUFaults.InterruptedAtEveryStageRestoresTheOldFile:NUFaults.ChunkedBodyCutRestoresTheOldFile:NUFaults.LeftoverBackupFromAnEarlierInterruption|Wine's WinINet reports a body cut off by the server as a normal end, so the cut download is stored, and does not honour INTERNET_OPTION_RECEIVE_TIMEOUT, so the stalled ones wait for minutes"
  "integration_nu|NUSessionFlow.AuthenticationRetryRepeatsTheRequest|answers the error dialog through WinPort's handler, and the platform shows its own dialog instead"
)

# The TEST_FILTER arguments of gtest_discover_tests for a suite, or nothing.
function(nyx_windows_test_filter target arguments_var)
  set(patterns)
  foreach(entry ${nyx_windows_skipped_tests})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 suite)
    list(GET fields 1 pattern)
    if(suite STREQUAL target)
      string(REPLACE ":" ";" pattern "${pattern}")
      list(APPEND patterns ${pattern})
    endif()
  endforeach()
  set(arguments)
  if(patterns)
    list(JOIN patterns ":" joined)
    set(arguments TEST_FILTER "-${joined}")
  endif()
  set(${arguments_var} ${arguments} PARENT_SCOPE)
endfunction()

function(nyx_windows_suite_sources dir sources_var)
  get_filename_component(kind ${dir} DIRECTORY)
  get_filename_component(kind ${kind} NAME)
  get_filename_component(name ${dir} NAME)
  set(kept)
  foreach(source ${${sources_var}})
    get_filename_component(file ${source} NAME)
    set(out FALSE)
    foreach(entry ${nyx_windows_left_out})
      string(REGEX REPLACE ":.*" "" pattern "${entry}")
      if(pattern STREQUAL "${kind}/${name}/*" OR pattern STREQUAL "${kind}/${name}/${file}")
        set(out TRUE)
      endif()
    endforeach()
    if(NOT out)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${sources_var} ${kept} PARENT_SCOPE)
endfunction()
