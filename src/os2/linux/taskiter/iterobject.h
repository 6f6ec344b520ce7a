// The iterator program's object file, as the build embedded it.
#ifndef BUSYSCAN_OS2_LINUX_ITEROBJECT_H
#define BUSYSCAN_OS2_LINUX_ITEROBJECT_H

extern "C" const unsigned char abTaskIterObject[];
extern "C" const unsigned char abTaskIterObjectEnd[];

#endif
