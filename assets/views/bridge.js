// Errors in the page's own scripts are kept where a test can read them.
var pageErrors = [];
window.addEventListener("error", function (event) { pageErrors.push(String(event.message)); });

// The page side of the message bridge: every page posts its texts through here.
function webViewPostMessage(text) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.blorvexHandler) handlers.blorvexHandler.postMessage(String(text));
}

// A prefix and its arguments, joined by '|'.
function post() {
  webViewPostMessage(Array.prototype.join.call(arguments, "|"));
}

// The answer to the page's request (the game's, or the page's own check), in the page's answer
// line (its element "note"), brought into view where the player is looking; the entries stay for
// another try. "" empties the line.
function showAnswer(text) {
  var line = byId("note");
  if (!line) return;
  line.textContent = String(text);
  if (line.textContent) revealInCard(line);
}

// A request to the game: the answer to the one before leaves the line until this one's comes.
function ask() {
  showAnswer("");
  post.apply(null, arguments);
}

// A row of choice buttons; picking one marks it and calls onPick with its data-value.
function choiceRow(id, onPick) {
  var row = document.getElementById(id);
  var buttons = row.querySelectorAll("button");
  function mark(index) {
    for (var i = 0; i < buttons.length; i++) buttons[i].classList.toggle("picked", i === index);
  }
  buttons.forEach(function (button, index) {
    button.addEventListener("click", function () {
      mark(index);
      onPick(button.dataset.value);
    });
  });
  // The game's set-up calls pick by index, without posting back.
  return function (index) {
    mark(index >= 0 && index < buttons.length ? index : -1);
  };
}

function byId(id) {
  return document.getElementById(id);
}

// Enter in the last field presses the page's main button.
function submitOnEnter(fieldId, buttonId) {
  byId(fieldId).addEventListener("keydown", function (event) {
    if (event.key === "Enter") byId(buttonId).click();
  });
}

// The footer stays at the card's foot while the card scrolls, over what lies under it: an
// element brought into view stands whole between the card's top and the footer.
function revealInCard(element) {
  var card = element.closest(".card");
  var footer = card && card.querySelector(".actions");
  if (!footer || footer.contains(element)) return;
  var gap = 8;
  var box = element.getBoundingClientRect();
  var top = card.getBoundingClientRect().top + card.clientTop + gap;
  var bottom = footer.getBoundingClientRect().top - gap;
  if (box.bottom > bottom) card.scrollTop += Math.min(box.bottom - bottom, box.top - top);
  else if (box.top < top) card.scrollTop -= top - box.top;
}

// A page with fields takes the keyboard in its first one, as desktop forms do: typing goes there
// before any click, and the first Tab goes on from it. A field the player is in keeps it.
function firstField() {
  return document.querySelector(".card input:not([disabled])");
}
function focusFirstField() {
  var active = document.activeElement;
  if (active && active !== document.body) return;
  var field = firstField();
  if (field) field.focus();
}
document.addEventListener("DOMContentLoaded", focusFirstField);
window.addEventListener("focus", focusFirstField);

// Keys that reached the game's window while the page was shown (the page had not yet taken the
// keyboard): typed into the page's field as if they had come to it. "\b" takes a letter back.
function typeIntoPage(text) {
  var field = document.activeElement;
  if (!field || field.tagName !== "INPUT") field = firstField();
  if (!field) return;
  field.focus();
  field.value = text === "\b" ? field.value.slice(0, -1) : field.value + text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

// A focused field comes into view above the footer. The view's own scrolling, which follows
// right after, then finds the field in view.
document.addEventListener("focusin", function (event) {
  revealInCard(event.target);
});

// The page's way out, its Cancel, Back or Done button, as the player would press it: Escape and a
// close of the window from outside leave through here. False when the page has none to press.
function leavePage() {
  var button = byId("cancel") || byId("back") || byId("done");
  if (!button || button.disabled) return false;
  button.click();
  return true;
}

document.addEventListener("keydown", function (event) {
  if (event.key !== "Escape" || event.repeat) return;
  event.preventDefault();
  leavePage();
});
