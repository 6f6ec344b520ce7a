// The fixed-width types of the platform interfaces.
//
// Everything above this folder speaks of the system only through these
// types, the records and the calls declared beside this file; nothing here
// knows which system provides them.
#ifndef BUSYSCAN_OS2_OS2TYPES_H
#define BUSYSCAN_OS2_OS2TYPES_H

#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef void* PVOID;
typedef PVOID* PPVOID;
typedef ULONG* PULONG;
typedef CHAR* PCHAR;
typedef CHAR* PSZ;
typedef const CHAR* PCSZ;
typedef ULONG APIRET;

// Process and thread ids are 32 bits wide here: the host's ids exceed 16
// bits, and cutting them would merge different threads.
typedef ULONG PID;
typedef ULONG TID;

#endif
