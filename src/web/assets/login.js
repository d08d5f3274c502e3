"use strict";
// Sends the password without leaving the page, so a refusal is shown in place.
document.getElementById("login").addEventListener("submit", async (event) => {
    event.preventDefault();
    const message = document.getElementById("message");
    const password = document.getElementById("password");
    message.textContent = "";
    try {
        const answer = await fetch("/login", {
            method: "POST",
            headers: {"Content-Type": "application/x-www-form-urlencoded"},
            body: new URLSearchParams({password: password.value}),
            credentials: "same-origin",
        });
        if (answer.ok || answer.redirected) {
            window.location.replace("/");
            return;
        }
        message.textContent = (await answer.text()).trim() || ("Refused (" + answer.status + ")");
    } catch (e) {
        message.textContent = "The station does not answer.";
    }
    password.select();
});
