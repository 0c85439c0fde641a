// The ADO components "ADODB.Connection" and "ADODB.RecordSet", served to
// com::CreateObject. They register themselves when their library is linked
// into a program (an object library, so nothing of it is dropped).
#pragma once

namespace ado {

// Registers both ProgIDs with the COM runtime; calling it again is harmless.
void RegisterAdoComponents();

}  // namespace ado
