#pragma once
// Framework::Resources: the host's texts, looked up by key (a GUID in text form).
//
// Choices made here:
// - Every key the library uses has an English default text; a host registers its own texts (a
//   translation, say) with SetString, which wins over the default. Keys compare without regard to
//   letter case. An unknown key gives an empty text.
// - The texts are format texts for NyxStringT::Format. A host text must keep the placeholder of the
//   default it replaces ("%s" for a text, "%u" for a byte count, none otherwise).
// - Lookups and registrations may come from any thread.
#include "NyxString.h"

namespace Framework {

class Resources {
  public:
    static NyxStringT<wchar_t> GetString(NyxStringViewT<wchar_t> key);
    static void SetString(NyxStringViewT<wchar_t> key, NyxStringViewT<wchar_t> text);
    // Forgets every text the host set, so the defaults apply again.
    static void ResetStrings();
};

} // namespace Framework
