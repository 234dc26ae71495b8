# Doxygen input filter: the headers' // comments become documentation comments. A comment line of
# its own documents what follows; a comment after code on the same line documents that code.
s#^([[:space:]]*)//([^/]|$)#\1///\2#
s#([^[:space:]/][^/]*[;,{][[:space:]]*)//([^/]|$)#\1///<\2#
# A copy or move that is "= default" does member by member what its class's members do.
s#^([^/]*= default;)[[:space:]]*$#\1 ///< Member by member, as the compiler writes it.#
