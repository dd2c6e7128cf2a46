# Fails when a source under ROOT builds one of the toolkit's stock message
# boxes, text prompts or progress dialogs itself, or calls its static file
# choosers: those wear the window manager's frame (light in a dark scheme).
# Every one goes through the application's own (ui/dialogs/common/themed_message_box.h,
# ui/dialogs/common/themed_question.h, ui/dialogs/common/themed_progress_dialog.h,
# ui/dialogs/common/themed_file_dialog.h), whose sources are the only ones allowed
# to name the stock classes' constructors.
#   cmake -D ROOT=<dir> -P check_stock_dialogs.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is required")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE _files "${ROOT}/*.cpp" "${ROOT}/*.h")
set(_stock "(QMessageBox|QInputDialog|QProgressDialog)")
# An object or a pointer made of the class, or one of its static shortcuts
# (QMessageBox::warning(...), QInputDialog::getText(...)).
set(_patterns
  "${_stock}[ \t]+[A-Za-z_][A-Za-z_0-9]*[ \t]*[({;]"
  "new[ \t]+${_stock}[ \t]*[({;]"
  "make_unique<${_stock}>"
  "QMessageBox::(information|warning|critical|question|about|aboutQt)[ \t]*\\("
  "QInputDialog::get[A-Za-z]+[ \t]*\\("
  "QFileDialog::get[A-Za-z]+[ \t]*\\(")
set(_report "")
foreach(_file IN LISTS _files)
  get_filename_component(_base "${_file}" NAME_WE)
  if(_base MATCHES "^themed_(message_box|progress_dialog|file_dialog)$")
    continue()
  endif()
  file(STRINGS "${_file}" _lines)
  file(RELATIVE_PATH _name "${ROOT}" "${_file}")
  foreach(_line IN LISTS _lines)
    foreach(_pattern IN LISTS _patterns)
      if(_line MATCHES "${_pattern}")
        string(STRIP "${_line}" _shown)
        string(APPEND _report "  ${_name}: ${_shown}\n")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(_report)
  message(FATAL_ERROR "stock dialogs outside the themed ones:\n${_report}")
endif()
message(STATUS "no stock message box, text prompt, progress dialog or file chooser under ${ROOT}")
