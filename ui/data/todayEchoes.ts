// Anonymous fragments shown "from Echoes" on the Today page; built in, never fetched.

export interface EchoFragment {
  id: string;
  essence: string;
}

export const ECHO_FRAGMENTS: EchoFragment[] = [
  { id: "e1", essence: "I keep waiting for someone to tell me it's okay to want what I want. No one is coming. I think that's the lesson." },
  { id: "e2", essence: "Cried on the train today. No one looked. In a city this big you can have a private moment in public — its own kind of grace." },
  { id: "e3", essence: "I've been performing wellness instead of feeling it. The practices, the rituals, the right foods. None of it touches the actual ache." },
  { id: "e4", essence: "There's a softness in me I don't trust yet. I keep checking it for the trap. There is no trap. I'm allowed to have it." },
  { id: "e5", essence: "My body has been telling me the same thing for a year. I've finally started listening. I am sorry it took this long. I am here now." },
  { id: "e6", essence: "I want to be a person who speaks the truth at the dinner table even when it makes the table uncomfortable." },
  { id: "e7", essence: "I caught myself laughing today and didn't immediately apologize for it. Small. It felt large." },
  { id: "e8", essence: "The thing I was afraid of for ten years happened, and I am still here. The fear was bigger than the thing." },
  { id: "e9", essence: "Half my prayers are just sentences that begin 'please let'. I think that's still prayer." },
  { id: "e10", essence: "Stood at a window for an hour without scrolling. I had forgotten that an hour could last an hour." },
  { id: "e11", essence: "Forgave a parent in my head this morning. They will never know. The forgiveness was for me, not for them." },
  { id: "e12", essence: "I love someone who has not yet learned how to love me back. I'm trying not to mistake patience for permission to disappear." },
];
