// Drag regions: a left press on an element marked with the drag-region
// attribute moves the window (one click) or toggles maximize (double click).
//
//   data-mirvel-drag-region="false"        stops dragging for the element and its subtree
//   data-mirvel-drag-region="deep"         the whole subtree is a drag region
//   data-mirvel-drag-region="" or "true"   only the element itself is one
//
// Controls (buttons, links, form fields, ...) keep their own clicks unless
// they carry the attribute themselves.
(function () {
  'use strict';
  var attribute = 'data-mirvel-drag-region';
  var installed = Symbol.for('mirvel.drag-region');
  if (document[installed]) return;
  Object.defineProperty(document, installed, { value: true });

  var controlTags = ['button', 'input', 'select', 'textarea', 'label', 'summary', 'option', 'optgroup'];
  var interactiveRoles = [
    'button', 'checkbox', 'combobox', 'gridcell', 'link', 'listbox', 'menuitem', 'menuitemcheckbox',
    'menuitemradio', 'option', 'radio', 'scrollbar', 'searchbox', 'slider', 'spinbutton', 'switch',
    'tab', 'textbox', 'treeitem'
  ];

  function isInteractive(element) {
    var tag = String(element.localName || element.tagName || '').toLowerCase();
    if (controlTags.indexOf(tag) !== -1) return true;
    if ((tag === 'a' || tag === 'area') && element.hasAttribute('href')) return true;
    if (element.isContentEditable) return true;
    var tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null) {
      var parsed = parseInt(tabIndex, 10);
      if (!isNaN(parsed) && parsed !== -1) return true;
    }
    var role = element.getAttribute('role');
    return role !== null && interactiveRoles.indexOf(role.trim().toLowerCase()) !== -1;
  }

  function startsDrag(target) {
    for (var element = target; element && element.nodeType === 1; element = element.parentElement) {
      var value = element.getAttribute(attribute);
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') {
        if (element === target) return true;
        continue;
      }
      if (value === null && isInteractive(element)) return false;
    }
    return false;
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!startsDrag(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    // A refused or failed drag leaves nothing for the page to handle.
    window.__BRIDGE_INTERNALS__.invoke(command).catch(function () {});
  }, true);
})();
