/* The C interface between the ActiveX host and a control library.
 *
 * A control library (MorvaneCore.ocx) exports
 *   DllRegisterServer()                     records its classes in the class
 *                                           registry (com/class_registry.h)
 *   AxGetControlClass(classId)              the table below for one class,
 *                                           or NULL when it serves no such class
 * The host loads the library recorded for a class identifier, asks for the
 * table and creates the control inside a parent widget.
 *
 * Values cross as AxValue, the counterpart of a VARIANT: texts are UTF-16
 * (as BSTRs are), byte arrays are raw bytes. Texts and byte arrays are
 * malloc'd; whoever ends up holding a value frees them with AxValueClear.
 */
#ifndef QUILLET_AX_CONTROL_H
#define QUILLET_AX_CONTROL_H

#include <stdint.h>
#include <stdlib.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum AxType {
  AX_EMPTY = 0,
  AX_UI1 = 'B',      /* unsigned byte            -> integer */
  AX_I2 = 'S',       /* 16-bit integer           -> integer */
  AX_I4 = 'I',       /* 32-bit integer           -> integer */
  AX_I8 = 'L',       /* 64-bit integer           -> integer */
  AX_R4 = 'F',       /* 32-bit float             -> real */
  AX_R8 = 'D',       /* 64-bit float             -> real */
  AX_DATE = 'd',     /* OLE date (days since 1899-12-30) -> real */
  AX_BSTR = 'T',     /* text                     -> text/length (UTF-16) */
  AX_BOOL = 'b',     /* logical                  -> integer, 0 or -1 */
  AX_DISPATCH = 'C', /* object                   -> object */
  AX_BYTES = 'Z',    /* byte array               -> bytes/length */
  AX_ERROR = 'E'     /* error code               -> integer (0x80020004: parameter not found) */
};

#define AX_PARAM_NOT_FOUND ((int64_t)0x80020004u)

typedef struct AxValue {
  int32_t type;     /* enum AxType */
  int32_t byRef;    /* the callee may change it; the caller reads it back */
  int64_t integer;
  double real;
  char16_t* text;   /* AX_BSTR: malloc'd UTF-16, not terminated by contract */
  uint8_t* bytes;   /* AX_BYTES: malloc'd */
  int32_t length;   /* units of text or bytes */
  void* object;     /* AX_DISPATCH: not owned */
} AxValue;

/* Invoke kinds, as IDispatch's flags. */
enum AxInvokeKind { AX_METHOD = 1, AX_PROPERTY_GET = 2, AX_PROPERTY_PUT = 4 };

/* Results of invoke, as HRESULTs. */
#define AX_OK 0
#define AX_MEMBER_NOT_FOUND ((int32_t)0x80020003u)
#define AX_TYPE_MISMATCH ((int32_t)0x80020005u)
#define AX_BAD_PARAM_COUNT ((int32_t)0x8002000Eu)

/* Event sink: called on the UI thread with the event's arguments in their
 * declared order. By-reference arguments (byRef set) may be changed by the
 * sink; the control reads them back after the call. */
typedef void (*AxEventSink)(void* sinkContext, int32_t eventId, AxValue* args, int32_t count);

typedef struct AxControlClass {
  uint32_t version; /* 1 */
  /* Creates the control as a child widget of parent (a QWidget*), filling it. */
  void* (*create)(void* parentWidget);
  void (*destroy)(void* control);
  /* The control's own widget (a QWidget*). */
  void* (*widget)(void* control);
  /* One dispatch call: args in declared order (not reversed); a property
   * put takes its value as the only argument. result may be NULL. */
  int32_t (*invoke)(void* control, int32_t dispId, int32_t kind, AxValue* args, int32_t count,
                    AxValue* result);
  /* The argument signature of an event ("0S", "1b0I", "" for none), or NULL
   * when the control raises no such event. */
  const char* (*eventSignature)(void* control, int32_t eventId);
  /* Connects (or with NULL disconnects) the event sink. */
  void (*connectEvents)(void* control, AxEventSink sink, void* sinkContext);
} AxControlClass;

typedef const AxControlClass* (*AxGetControlClassFn)(const char* classId);
typedef int32_t (*AxDllRegisterServerFn)(void);

static inline void AxValueClear(AxValue* v) {
  if (!v) return;
  free(v->text);
  free(v->bytes);
  v->type = AX_EMPTY;
  v->byRef = 0;
  v->integer = 0;
  v->real = 0;
  v->text = 0;
  v->bytes = 0;
  v->length = 0;
  v->object = 0;
}

#ifdef __cplusplus
}
#endif

#endif
