# The package description, made of the clauses that the installed parts add (see Packaging.cmake).
# Text functions only, so that a script can try them on their own.

# Text joined into lines of at most `width` characters at its blanks; a word longer than that
# stands on a line of its own. Every character of the text is kept, ";" included.
function(leemap_wrap_text text width out_var)
  # A list of words would split at every ";": it stands as a unit separator meanwhile.
  string(ASCII 31 unit_separator)
  string(REPLACE ";" "${unit_separator}" text "${text}")
  string(REGEX REPLACE "[ \n]+" ";" words "${text}")
  set(wrapped "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" longer)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(longer GREATER width)
      string(APPEND wrapped "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND wrapped "${line}")
  string(REPLACE "${unit_separator}" ";" wrapped "${wrapped}")
  set(${out_var} "${wrapped}" PARENT_SCOPE)
endfunction()

# The package's long description: the introduction, the clauses of the installed parts joined by
# "; " into one sentence, and the closing sentence, wrapped for a control file.
function(leemap_package_description intro clauses outro out_var)
  set(text "${intro}")
  if(NOT "${clauses}" STREQUAL "")
    string(APPEND text " ${clauses}.")
  endif()
  string(APPEND text " ${outro}")
  leemap_wrap_text("${text}" 79 wrapped)
  set(${out_var} "${wrapped}" PARENT_SCOPE)
endfunction()

# Adds a clause to the package description. The clauses are kept as one string, not as a list,
# so that a ";" of their own survives.
function(leemap_describe_in_package clause)
  get_property(clauses GLOBAL PROPERTY LEEMAP_PACKAGE_CLAUSES)
  if("${clauses}" STREQUAL "")
    set(clauses "${clause}")
  else()
    string(APPEND clauses "; ${clause}")
  endif()
  set_property(GLOBAL PROPERTY LEEMAP_PACKAGE_CLAUSES "${clauses}")
endfunction()
