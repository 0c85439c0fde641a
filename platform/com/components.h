// The components this library serves, by ProgID (see CreateObject).
#pragma once
#include "platform/com/com_runtime.h"

namespace com {

// "ScriptControl", "MSScriptControl.ScriptControl": JScript on Duktape.
ObjectRef CreateScriptControl();
// "VBScript.RegExp": regular expressions on Duktape's RegExp.
ObjectRef CreateRegExp();
// "Adodb.Stream": a byte/text stream with charsets through iconv.
ObjectRef CreateAdoStream();

}  // namespace com
