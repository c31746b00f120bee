#pragma once
// Object allocation as the bindings spell it.

#define memnew(m_class) (new m_class)
#define memdelete(m_object) (delete (m_object))
